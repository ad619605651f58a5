#!/bin/bash
# Automatic calibration in a bath of known pH: the sensor world's seawater
# (15 C, salinity 35) reads pH 8.05 with Eo_int of -1.40 V. The unit starts
# with a wrong Eo_int, calibrates against the converter and the CTD over 22
# readings (the column header again after twenty rows, the five-reading
# table wrapping, one "no" to the averages), stores the constants, and then
# deploys: the recorded pH is the bath's to within 1e-5.
#   calibration_auto.sh SIM
set -euo pipefail
source "$(dirname "$0")/board.sh"
sim=$1
scratch_board "$sim"

# Readings without noise, and the same voltage on the internal reference
# whether the multiplexer selects it (deployment) or nothing (calibration).
cat >"$work/cal.scn" <<'SCN'
set thermistor 1.33097 noise 0
set ain1_open -0.928734 noise 0
set ain1_r3 -0.928734 noise 0
set ain5_r3 0 noise 0
set ain4 -0.894709 noise 0
set ctd_temperature 15.0 noise 0
set ctd_salinity 35.0 noise 0
expect "Press enter to bring up main menu" within 2s
send "\r"
expect "Enter Selection: "
send "1\r"
expect "Enter Selection [9]: "
send "4\r"
expect "Enter E0_int @ 25 C [-1.400000]: "
send "-1.3\r\r\r"
expect "Enter Selection [9]: "
send "5\r"
expect "Enter pH calibration point [0.000000]: "
send "8.05\r"
expect "Perform automatic DuraFET calibration (Y/N) [N]? "
send "y\r"
expect "\r\n\r\nPlace DuraFET and Pelorin in calibration bath.\r\nHit any key when values have stabilized..."
expect "\r\n\r\nVint\t\tVint-SD\tVext\t\tVext-SD\tVtherm\tVtherm-SD\tTemp\t\tTemp-SD\tSalinity\tSal-SD\r\n-0.92873\t 0.00000\t-0.89471\t 0.00000\t 1.33097\t 0.00000\t15.00000\t 0.00000\t35.00000\t 0.00000" within 60s
# A key is seen once the reading under way is complete.
expect "\r\n-0.92873\t" within 60s
send "x"
expect "\r\n\r\nAverage of last 3 values\r\nVint = -0.928734 V  SD = 0.000000\r\nVext = -0.894709 V  SD = 0.000000\r\nVtherm = 1.330970 C  SD = 0.000000\r\nPelorin Temperature = 15.000000 C  SD = 0.000000\r\nPelorin Salinity = 35.000000  SD = 0.000000" within 60s
expect "\r\n\r\nValues acceptable (Y/N) [N]? "
send "n\r"
# Rows 4 to 20, then the header again before row 21.
expect "Sal-SD\r\n-0.92873\t" within 1000s
send "x"
expect "\r\n\r\nAverage of last 5 values\r\nVint = -0.928734 V" within 60s
expect "Values acceptable (Y/N) [N]? "
send "y\r"
expect "\r\n\r\nEo Int @ 25C = -1.400000\r\nEo Ext @ 25C = -1.400000\r\nTCOffset = "
expect "\r\n\r\nAccept and store calibration values(Y/N) [N]? "
send "y\r"
expect "\r\nCalibration values stored"
expect "Enter Selection [9]: "
send "9\r"
expect "System data stored."
send "\r"
expect "Enter Selection: "
send "2\r"
expect "Starting deployment..." within 5s
expect "#0000000\t" within 60s
expect "\r\n" within 5s
SCN
"$sim" --board "$board" --script "$work/cal.scn" >"$work/console.txt"
/usr/bin/python3 "$(dirname "$0")/expect_settings.py" "$board/eeprom.bin" "Eo_int_25C -1.40 2e-6" "Eo_ext_25C -1.40 2e-6" "TCOffset 0 1e-4"

# The record's last field is the pH.
MTOOLS_SKIP_CHECK=1 mtype -i "$board/sdcard.img" ::DATA.TXT >"$work/data.txt"
/usr/bin/python3 - "$work/data.txt" "$work/console.txt" <<'PY'
import sys
# Twenty reading rows under the first column header, the 21st and 22nd under
# the next.
console = open(sys.argv[2], encoding="latin-1", newline="").read()
blocks = console.split("Temp-SD\tSalinity\tSal-SD")
rows = [len([l for l in b.split("\r\n") if l.startswith("-0.92873\t")]) for b in blocks[1:]]
if rows != [20, 2]:
    sys.exit("reading rows under each column header: %s" % rows)
records = [l for l in open(sys.argv[1], encoding="latin-1") if l.startswith("#")]
if len(records) != 1:
    sys.exit("expected one record, found %d" % len(records))
pH = float(records[0].rstrip("\n").split("\t")[-1])
if abs(pH - 8.05) > 1e-5:
    sys.exit("recorded pH %.6f, bath pH 8.05" % pH)
PY
