#!/usr/bin/python3
"""Single-line faults put into the firmware one at a time, to see which the
test suite notices (a host tool; CTest does not run it).

usage: mutate.py [--list] [--preset sim] [--tests REGEX] [NAME ...]

Each fault below replaces one text, found exactly once in its file, with
another; the relevant tests (a CTest name pattern) are built and run against
it, and the file is put back byte for byte afterwards, also when the run is
interrupted. A fault no test fails on is reported as MISSED. Without names
every fault runs; the test programs are rebuilt unchanged at the end.
"""
import argparse
import os
import signal
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The FAT module's host tests compile it directly: a fault there is tried on
# them alone (quick to rebuild); other faults rebuild the firmware.
FAT_TESTS = "storage\\.(Fat|Volumes)"
FAT_TARGETS = ["fat_api_test", "fat_interop_test", "fat_powercut_test", "fat_edges_test", "fat_bounds_test"]


def run(cmd, **kw):
    return subprocess.run(cmd, cwd=ROOT, **kw)


# What the tests run here need: the simulator, the firmware module and the
# test programs (not the fuzz targets nor the ARM image, slow to rebuild).
TARGETS = ["corvanel-sim", "corvanel_firmware", "corvanel-settings-layout", "fat_api_test", "fat_interop_test",
           "fat_powercut_test", "fat_edges_test", "fat_bounds_test", "data_file_name_test", "console_test",
           "calendar_test", "format_test", "sysdata_test", "sleep_test", "card_test", "deployment_record_test",
           "frontend_tests", "sim_test"]


def targets_for(path, pattern):
    """The programs a fault's tests run: the FAT host tests for the FAT
    module, else the unit-test programs of the areas named, and the
    simulator with the firmware module for the scripted tests."""
    if path == "storage/ff.cpp":
        return FAT_TARGETS
    by_area = {"console": ["console_test"], "sampling": ["sysdata_test"], "base": ["calendar_test", "format_test"],
               "core": ["sleep_test"], "deployment": ["deployment_record_test"], "frontend": ["frontend_tests"],
               "sim": ["sim_test"], "storage": ["data_file_name_test"]}
    wanted = []
    for area, programs in by_area.items():
        if area + "\\." in pattern:
            wanted += programs
    if path.startswith("tools/"):
        return []  # the host tools run as they are
    if any(w in pattern for w in ("scenario", "deployment", "storage", "tools")):
        wanted += ["corvanel-sim", "corvanel_firmware", "corvanel-settings-layout"]
    return wanted or TARGETS


def build(preset, targets=TARGETS):
    if not targets:
        return True
    cmd = ["cmake", "--build", "--preset", preset, "-j4", "--target", *targets]
    r = run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        sys.stdout.write(r.stdout[-3000:] + r.stderr[-3000:])
    return r.returncode == 0


# name, file, text, replacement, CTest pattern of the tests that should notice
FAULTS = [
    # Storage: the FAT module's seek, allocation and directory updates.
    ("lseek-end-cluster", "storage/ff.cpp",
     "const DWORD target = (ofs - 1) / bpc;", "const DWORD target = ofs / bpc;", FAT_TESTS),
    ("find-free-no-wrap", "storage/ff.cpp",
     "if (++c >= fs->n_fatent) c = 2;", "if (++c >= fs->n_fatent) return FR_DENIED;", FAT_TESTS),
    ("link-no-end-mark", "storage/ff.cpp",
     "FRESULT res = put_fat(fs, c, kEoc);\n    if (res == FR_OK && prev)",
     "FRESULT res = FR_OK;\n    if (res == FR_OK && prev)", FAT_TESTS),
    ("free-count-not-lowered", "storage/ff.cpp",
     "if (fs->free_clust != kUnknown && fs->free_clust) fs->free_clust--;", "", FAT_TESTS),
    ("free-count-not-raised", "storage/ff.cpp",
     "if (fs->free_clust != kUnknown && fs->free_clust < fs->n_fatent - 2) fs->free_clust++;", "",
     FAT_TESTS),
    ("remove-chain-one-cluster", "storage/ff.cpp",
     "if (next == kEoc) return FR_OK;", "return FR_OK;", FAT_TESTS),
    ("size-not-stored", "storage/ff.cpp",
     "st32(upd + DIR_FileSize, fp->fsize);", "st32(upd + DIR_FileSize, ld32(e + DIR_FileSize));", FAT_TESTS),
    ("first-cluster-not-stored", "storage/ff.cpp",
     "set_entry_clust(upd, fp->sclust);", "", FAT_TESTS),
    ("dir-grows-without-zeroing", "storage/ff.cpp",
     "if ((res = write_new_cluster(fs, next, nullptr)) != FR_OK) return res;", "", FAT_TESTS),
    ("register-skips-deleted-slots", "storage/ff.cpp",
     "if (e[DIR_Name] == 0 || e[DIR_Name] == kDeleted) {", "if (e[DIR_Name] == 0) {", FAT_TESTS),
    ("remove-leaves-long-name", "storage/ff.cpp",
     "DIR d = f->has_lfn ? f->lfn : f->dir;", "DIR d = f->dir;", FAT_TESTS),
    ("truncate-end-mark-lost", "storage/ff.cpp",
     "if (fp->fptr && (res = put_fat(fs, fp->clust, kEoc)) != FR_OK) return fail(fp, res);", "",
     FAT_TESTS),
    ("fat16-entry-high-byte", "storage/ff.cpp",
     "put_byte(fs, o + 1, BYTE(v >> 8));", "put_byte(fs, o + 1, BYTE(v));", FAT_TESTS),
    ("fat12-odd-entry-nibble", "storage/ff.cpp",
     "put_byte(fs, o, (c & 1) ? BYTE((fs->win[o] & 0x0F) | ((v << 4) & 0xF0)) : BYTE(v));",
     "put_byte(fs, o, (c & 1) ? BYTE((fs->win[o] & 0xF0) | ((v << 4) & 0xF0)) : BYTE(v));", FAT_TESTS),
("gets-fills-terminator", "console/serial_port.cpp",
     "if (count < len - 1) buf[count++] = c;", "if (count < len) buf[count++] = c;", "console\\."),
    ("gets-line-feed-not-an-end", "console/serial_port.cpp",
     "if (c == '\\r' || c == '\\n' || c == 0x1b) break;", "if (c == '\\r' || c == 0x1b) break;", "console\\."),
    ("backspace-on-empty-ring", "console/serial_port.cpp",
     "                    if (!ring_empty(p->rx_read, p->rx_write)) {", "                    {", "console\\."),
    ("backspace-not-removed", "console/serial_port.cpp",
     "p->rx_write = (p->rx_write - 1) & (p->rx_size - 1);", "", "console\\."),
    ("lf-after-cr-kept", "console/serial_port.cpp",
     "if (b == '\\n' && p->last_was_cr) {", "if (b == '\\n' && p->last_was_cr && 0) {", "console\\."),
    ("ring-last-place-not-kept", "console/serial_port.cpp",
     "if (room > 1 || (room == 1 && (p->disable_echo || b == '\\r'))) {", "if (room >= 1) {", "console\\."),
    ("mask-echoes-line-end", "console/serial_port.cpp",
     "} else if (p->echo_mask) {", "} if (p->echo_mask) {", "console\\.|scenario\\.config_factory"),
    # YMODEM receiver.
    ("ymodem-repeat-full-count", "storage/ymodem.cpp",
     "block == ((packets_received - 1) & 0xFF)", "block == (packets_received - 1)", "storage\\.ymodem_cases"),
    ("ymodem-no-size-unlimited", "storage/ymodem.cpp",
     "    } else if (size > YMODEM_MAX_RECEIVE_SIZE - bytes_written) {\n"
     "        return RX_SIZE_ERROR;  // no size announced, and more data than any accepted file\n    }",
     "    }", "storage\\.ymodem_cases"),
    ("ymodem-high-bytes-in-name", "storage/ymodem.cpp",
     "if (c < 0x20 || c > 0x7E) {", "if (c < 0x20) {", "storage\\.ymodem_cases"),
    ("ymodem-size-limit-off-by-one", "storage/ymodem.cpp",
     "if (announced_size > YMODEM_MAX_RECEIVE_SIZE) return RX_SIZE_ERROR;",
     "if (announced_size >= YMODEM_MAX_RECEIVE_SIZE) return RX_SIZE_ERROR;", "storage\\.ymodem_cases"),
    ("ymodem-written-not-counted", "storage/ymodem.cpp",
     "bytes_written += size;", "", "storage\\.ymodem_cases"),
    ("ymodem-complement-unchecked", "storage/ymodem.cpp",
     "if (packet_data[2] != (unsigned char)~block || crc16(data, size + 2) != 0) {",
     "if (crc16(data, size + 2) != 0) {", "storage\\.ymodem_cases"),
    ("ymodem-eot-once", "storage/ymodem.cpp",
     "            put(NAK);\n            if (getchar_timed(REPLY_SECONDS) == EOT) {",
     "            if (true) {", "storage\\.ymodem_cases"),
    ("ymodem-batch-counter-kept", "storage/ymodem.cpp",
     "                packets_received = 0;\n", "", "storage\\.ymodem_cases"),
    ("text-terminator-past-width", "base/settings.cpp",
     "const void *end = memchr(p, 0, f->width);", "const void *end = memchr(p, 0, f->width + 1u);",
     "sampling\\.Stored"),
    ("flags-allow-two", "base/settings.cpp",
     "if (p[i] > 1) return false;", "if (p[i] > 2) return false;", "sampling\\.Stored"),
    ("aligned-period-any", "base/settings.cpp",
     "if (aligned == 1) return period != 0 && 3600 % period == 0;", "if (aligned == 1) return period != 0;",
     "sampling\\.Stored|tools\\.|scenario\\.config"),
    ("range-upper-open", "base/settings.cpp",
     "case SETTING_RANGE: return value >= (double)f->min && value <= (double)f->max;",
     "case SETTING_RANGE: return value >= (double)f->min && value < (double)f->max;",
     "sampling\\.Stored|scenario\\.config|tools\\."),
    ("period-check-skipped", "base/settings.cpp",
     "if (!sampling_period_ok(rec->sampling_period, rec->sample_aligned))", "if (false)",
     "sampling\\.Stored|tools\\."),
    ("sample-longer-than-period-kept", "base/settings.cpp",
     "    if (!sample_fits_period(rec)) {\n        use_factory", "    if (false) {\n        use_factory",
     "sampling\\.Stored|tools\\."),
    ("stored-copy-crc-unchecked", "base/stored_record.cpp",
     "return kind == place.kind && check == crc ?", "return kind == place.kind ?", "sampling\\.Stored"),
    ("stored-older-copy-wins", "base/stored_record.h",
     "if (valid0 && valid1) return stored_revision_newer(rev1, rev0) ? 1 : 0;",
     "if (valid0 && valid1) return stored_revision_newer(rev1, rev0) ? 0 : 1;", "sampling\\.Stored"),
    ("stop-not-stored", "sampling/deployment_state.cpp",
     "    if (deployment_state_store() != 0) UPRINTF", "    if (false) UPRINTF", "core\\.States|scenario\\.stop"),
    # The record's formatting.
    ("record-sample-width", "sampling/record.cpp",
     "\"#%07d\\t\"", "\"#%06d\\t\"", "deployment\\.|scenario\\.|tools\\."),
    ("record-ph-field-dropped", "sampling/record.cpp",
     "if (data_cfg[FIELD_V]) fmt_snprintf", "if (0) fmt_snprintf", "deployment\\.|scenario\\.|tools\\."),
    ("record-volts-shifted", "sampling/record.cpp",
     "volts[letter - 6]", "volts[letter - 7]", "deployment\\.|scenario\\.|tools\\."),
    ("record-line-end-file-crlf", "sampling/record.cpp",
     "const char *end = form == RECORD_FILE ? \"\\n\" : \"\\r\\n\";", "const char *end = form == RECORD_FILE ? \"\\r\\n\" : \"\\r\\n\";",
     "deployment\\.|scenario\\.|tools\\."),
    ("record-temperature-precision", "sampling/record.cpp",
     "case 20: fmt_snprintf(out, size, \"%6.3f\\t\", (double)r->TC); break;",
     "case 20: fmt_snprintf(out, size, \"%6.2f\\t\", (double)r->TC); break;",
     "deployment\\.|scenario\\.|tools\\."),
    ("header-gdata-start", "sampling/record.cpp",
     "sys_data.next_gdata_fptr = (uint32_t)f_tell(&file);", "sys_data.next_gdata_fptr = 0;",
     "deployment\\."),
    # The calibration dialogue.
    ("calibration-sd-over-n-plus-1", "sampling/calibration.cpp",
     "s.sd = (float)sqrt((double)(squares / (float)s.n));",
     "s.sd = (float)sqrt((double)(squares / (float)(s.n + 1)));", "scenario\\.calibration"),
    # The schedule.
    ("snapshot-kept", "core/deploy.cpp", "    f_unlink(\"snapshot.txt\");\n", "", "deployment\\."),
    ("first-sample-at-start", "core/deploy.cpp",
     "sampling_period == 0 ? start_time : start_time + 2;", "sampling_period == 0 ? start_time : start_time;",
     "deployment\\.|tools\\."),
    ("fixed-period-not-added", "core/deploy.cpp",
     "sys_data.nextWakeUp += sys_data.sampling_period;", "sys_data.nextWakeUp = HibernateRTCGet() + sys_data.sampling_period;",
     "deployment\\."),
    ("aligned-slot-from-wake-time", "core/deploy.cpp",
     "sys_data.nextWakeUp = rtc_aligned_slot(HibernateRTCGet(), sys_data.sampling_period);",
     "sys_data.nextWakeUp = rtc_aligned_slot(sys_data.nextWakeUp, sys_data.sampling_period);", "deployment\\."),
    ("wake-margin-exclusive", "core/hibernation.cpp",
     "if (rtc_diff(wake_time, now) <= margin) wake_time = now + 2;",
     "if (rtc_diff(wake_time, now) < margin) wake_time = now + 2;", "core\\.|deployment\\."),
    ("wake-not-rechecked-after-store", "core/hibernation.cpp",
     "if (again != wake_time) arm_match(again);", "(void)again;", "core\\.|deployment\\."),
    ("aligned-slot-skips-now", "base/calendar.h",
     "(into_hour - 1u) / period + 1u", "into_hour / period + 1u", "base\\.|core\\.|deployment\\."),
    ("aligned-slot-era-offset", "base/calendar.h",
     "if (now < RTC_ERA_START) into_hour = (into_hour + 1696u) % 3600u;", "", "base\\.|core\\.|deployment\\."),
    ("gdata-resume-from-read-end", "core/deploy.cpp",
     "sent_to = chunk_start + i;", "sent_to = chunk_start + got;", "deployment\\."),
    # The unattended start's retries.
    ("start-retry-shorter-spacing", "core/main.cpp",
     "if (settings().sampling_period > spacing) spacing", "if (settings().sampling_period < spacing) spacing",
     "scenario\\.failed_start"),
    ("start-retry-period-only", "core/main.cpp",
     "uint32_t spacing = START_RETRY_MIN_SECONDS;", "uint32_t spacing = 0;", "scenario\\.failed_start"),
    # The FAT module's checks at their boundaries, and directory moves.
    ("write-chain-one-short", "storage/ff.cpp",
     "if (length <= last) return FR_INT_ERR;", "if (length < last) return FR_INT_ERR;", FAT_TESTS),
    ("chain-limit-one-past", "storage/ff.cpp",
     "next == mark || pos + 1 >= limit) return FR_INT_ERR;", "next == mark || pos + 1 > limit) return FR_INT_ERR;",
     FAT_TESTS),
    ("dir-limit-one-more-cluster", "storage/ff.cpp",
     "const DWORD by_entries = kMaxDirEntries * kDirEntrySize / bytes_per_clust(fs);",
     "const DWORD by_entries = kMaxDirEntries * kDirEntrySize / bytes_per_clust(fs) + 1;", FAT_TESTS),
    ("size-past-volume-taken", "storage/ff.cpp",
     "uint64_t(size) > uint64_t(fs->n_fatent - 2) * bytes_per_clust(fs))",
     "uint64_t(size) > uint64_t(fs->n_fatent - 1) * bytes_per_clust(fs))", FAT_TESTS),
    ("move-dotdot-root-cluster", "storage/ff.cpp",
     "set_entry_clust(dd, fn.dir.sclust == root_clust(fs) ? 0 : fn.dir.sclust);", "set_entry_clust(dd, fn.dir.sclust);",
     FAT_TESTS),
    ("move-walk-past-root-cluster", "storage/ff.cpp",
     "for (BYTE depth = 0; up && up != root_clust(fs); depth++) {", "for (BYTE depth = 0; up; depth++) {", FAT_TESTS),
    ("move-walk-one-level", "storage/ff.cpp",
     "            up = entry_clust(fs, dd);\n", "            up = 0;\n", FAT_TESTS),
    ("mkdir-dotdot-root-cluster", "storage/ff.cpp",
     "const DWORD parent = f.dir.sclust == root_clust(fs) ? 0 : f.dir.sclust;", "const DWORD parent = f.dir.sclust;",
     FAT_TESTS),
    # The charge accounting.
    ("energy-pin-wake-a-sample", "sim/devices/energy.cpp",
     "end_boot(world_.stats.last_wake == 0x01);", "end_boot(world_.stats.last_wake != 0);", "sim\\.Energy"),
    ("energy-boot-totals-kept", "sim/devices/energy.cpp", "    boot_ = Totals();\n}", "}", "sim\\.Energy"),
    ("energy-switch-time-kept", "sim/devices/energy.cpp",
     "milliamps_[consumer] * double(now - since_[consumer]);\n    since_[consumer] = now;",
     "milliamps_[consumer] * double(now - since_[consumer]);", "sim\\.Energy"),
    ("energy-phase-not-closed", "sim/devices/energy.cpp",
     "    if (phase == phase_) return;\n    integrate();", "    if (phase == phase_) return;", "sim\\.Energy"),
    # The electrode routes.
    ("route-ext-offset-pair", "frontend/electrode_routes.cpp",
     "{0, {1, 5}},         // ext ref with offset", "{0, {1, 6}},         // ext ref with offset", "frontend\\."),
    ("route-int-offset-route", "frontend/electrode_routes.cpp",
     "{3, {1, 5}},         // int ref with offset", "{0, {1, 5}},         // int ref with offset", "frontend\\."),
    ("route-counter-current-route", "frontend/electrode_routes.cpp",
     "{1, {1, 5}},         // counter electrode current", "{2, {1, 5}},         // counter electrode current",
     "frontend\\."),
    ("route-substrate-voltage-pair", "frontend/electrode_routes.cpp",
     "{2, {5, 6}},         // substrate voltage", "{2, {1, 6}},         // substrate voltage", "frontend\\."),
    ("iso-ik-pair-swapped", "frontend/electrode_routes.h",
     "ISO_IK = {3, 2};", "ISO_IK = {2, 3};", "frontend\\."),
    ("iso-aux-ref-input", "frontend/electrode_routes.h",
     "ISO_AUX_REF = {4, 6};", "ISO_AUX_REF = {1, 6};", "frontend\\."),
    # The data file's name.
    ("file-name-nine-characters", "base/settings.h", "if (dot > 8 ||", "if (dot > 9 ||", "storage\\.DataFile"),
    ("file-name-extension-of-four", "base/settings.h", "length - dot - 1 > 3)", "length - dot - 1 > 4)",
     "storage\\.DataFile"),
    ("file-name-no-tilde", "base/settings.h", "\"!#$%&'()-@^_`{}~\";", "\"!#$%&'()-@^_`{}\";",
     "storage\\.DataFile"),
    ("file-name-own-file-prefix", "base/settings.h", "if (i == length && own[i] == 0) return",
     "if (i == length) return", "storage\\.DataFile"),
    ("file-name-trailing-dot", "base/settings.h", "if (dot == 0 || dot + 1 == length) return kOneDot;",
     "if (dot == 0) return kOneDot;", "storage\\.DataFile"),
    # The number parser.
    ("parse-float-sticky-lost", "base/format.cpp", "sticky |= !d.zero();", "", "base\\.(Format|format)"),
    ("parse-float-ties-up", "base/format.cpp", "(rest == half && (sticky || (m & 1)))",
     "(rest == half && (sticky || true))", "base\\.(Format|format)"),
    ("parse-float-subnormal-bound", "base/format.cpp", "if (e < -149) e = -149;", "if (e < -150) e = -150;",
     "base\\.(Format|format)"),
    # The data tools: recalibration and quality control.
    ("recal-zone-minutes-unsigned", "tools/data_chemistry.py",
     "return clock, sign * dt.timedelta(hours=int(digits[:2]), minutes=int(digits[2:]))",
     "return clock, dt.timedelta(hours=sign * int(digits[:2]), minutes=int(digits[2:]))", "tools\\.recalibration"),
    ("recal-weights-swapped", "tools/corvanel_data/recalibrate.py",
     "mix = lambda a: a[lo] * (1 - w) + a[hi] * w", "mix = lambda a: a[lo] * w + a[hi] * (1 - w)",
     "tools\\.recalibration"),
    ("recal-gap-at-one-and-a-half", "tools/corvanel_data/recalibrate.py",
     "if series.period[k] > 0 and b - a > 1.5 * series.period[k]:",
     "if series.period[k] > 0 and b - a >= 1.5 * series.period[k]:", "tools\\.recalibration"),
    ("offset-minutes-unsigned", "tools/corvanel_data/common.py",
     "return sign * dt.timedelta(hours=int(m.group(2)), minutes=int(m.group(3) or 0))",
     "return dt.timedelta(hours=sign * int(m.group(2)), minutes=int(m.group(3) or 0))", "tools\\.recalibration"),
    ("summary-off-schedule-tolerance", "tools/corvanel_data/summary.py",
     "tolerance = max(5.0, period / 10)", "tolerance = max(5.0, period / 2)", "tools\\.data_cases"),
    ("summary-missing-slots-one-less", "tools/corvanel_data/summary.py",
     "missing = max(missing, step - 1 - repeated)",
     "missing = max(missing, step - 2 - repeated)", "tools\\.data_cases"),
    ("card-partition-fat16-lba-unknown", "tools/corvanel_data/reading.py",
     "if entry[4] in (0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E):", "if entry[4] in (0x01, 0x04, 0x06, 0x0B, 0x0C):",
     "tools\\.data_cases"),
    ("card-partition-start-from-size", "tools/corvanel_data/reading.py",
     "return int.from_bytes(entry[8:12], \"little\") * 512", "return int.from_bytes(entry[12:16], \"little\") * 512",
     "tools\\.data_cases"),
    ("qc-humidity-rise-ignored", "tools/corvanel_data/qartod.py",
     "np.where((percent > th[\"suspect\"]) | (rise > th[\"rise_suspect\"]), SUSPECT, PASS))",
     "np.where(percent > th[\"suspect\"], SUSPECT, PASS))", "tools\\.qc_cases"),
    ("qc-climatology-no-december", "tools/corvanel_data/qartod.py",
     "not 1 <= m <= 12 for m in months", "not 1 <= m <= 11 for m in months", "tools\\.qc_cases"),
    ("qc-months-off-by-one", "tools/corvanel_data/qartod.py",
     "return np.array([t.month if isinstance", "return np.array([t.month - 1 if isinstance", "tools\\.qc_cases"),
    ("qc-gross-range-suspect-only", "tools/corvanel_data/qartod.py",
     "_span_flags(x, g[\"fail\"], FAIL)", "_span_flags(x, g[\"fail\"], SUSPECT)",
     "tools\\.qc_cases"),
    ("qc-spike-across-breaks", "tools/corvanel_data/qartod.py",
     "ok = (seg[:-2] == seg[1:-1]) & (seg[2:] == seg[1:-1])", "ok = (seg[:-2] == seg[1:-1])", "tools\\.qc_cases"),
    ("qc-rate-across-breaks", "tools/corvanel_data/qartod.py",
     "ok = (seg[1:] == seg[:-1]) & np.isfinite(x[:-1])", "ok = np.isfinite(x[:-1])", "tools\\.qc_cases"),
    ("qc-flat-line-fail-early", "tools/corvanel_data/qartod.py",
     "f[i] = FAIL if fail_s > 0 and lasted >= fail_s", "f[i] = FAIL if fail_s > 0 and lasted >= suspect_s * 2",
     "tools\\.qc_cases"),
    ("qc-battery-at-limit-suspect", "tools/corvanel_data/qartod.py",
     "flag = np.where(volts <= low_limit, FAIL,", "flag = np.where(volts < low_limit, FAIL,", "tools\\.qc_cases"),
    ("qc-references-fail-as-suspect", "tools/corvanel_data/qartod.py",
     "flag = np.where(dev > th[\"divergence_fail\"], FAIL,", "flag = np.where(dev > th[\"divergence_fail\"], SUSPECT,",
     "tools\\.qc_cases"),
    ("qc-aggregate-suspect-over-fail", "tools/corvanel_data/qartod.py",
     "for value in (PASS, SUSPECT, FAIL):", "for value in (PASS, FAIL, SUSPECT):", "tools\\.qc_cases"),
    ("qc-gap-at-one-and-a-half", "tools/corvanel_data/qartod.py",
     "brk = times[i] - times[i - 1] > 1.5 * p", "brk = times[i] - times[i - 1] >= 1.5 * p", "tools\\.qc_cases"),
    ("qc-baseline-all-deployments", "tools/corvanel_data/qartod.py",
     "first &= np.isfinite(t) & (t - np.nanmin(t) <= hours * 3600)",
     "first &= np.isfinite(t) & (t <= hours * 3600)", "tools\\.qc_cases"),
]


def try_fault(fault, preset, tests=None):
    name, path, text, repl, pattern = fault
    pattern = tests or pattern
    full = os.path.join(ROOT, path)
    original = open(full, "rb").read()
    count = original.count(text.encode())
    if count != 1:
        return "NOT FOUND" if count == 0 else "AMBIGUOUS (%d)" % count
    restore = lambda *_: open(full, "wb").write(original)  # noqa: E731
    old = {s: signal.signal(s, lambda *a: (restore(), sys.exit(130))) for s in (signal.SIGINT, signal.SIGTERM)}
    try:
        open(full, "wb").write(original.replace(text.encode(), repl.encode()))
        if not build(preset, targets_for(path, pattern)):
            return "BUILD FAILED"
        r = run(["ctest", "--preset", preset, "-j4", "-R", pattern, "--output-on-failure"],
                capture_output=True, text=True)
        summary = r.stdout.split("The following tests FAILED:", 1)[-1] if "tests FAILED" in r.stdout else ""
        failed = [l.split(" - ", 1)[1].rsplit(" (", 1)[0].split("  #")[0] for l in summary.splitlines() if " - " in l]
        if r.returncode == 0:
            return "MISSED"
        shown = ", ".join(failed[:3]) + (" and %d more" % (len(failed) - 3) if len(failed) > 3 else "")
        return "caught by " + (shown or "(see ctest)")
    finally:
        restore()
        for s, h in old.items():
            signal.signal(s, h)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("names", nargs="*")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--preset", default="sim")
    ap.add_argument("--tests", help="CTest pattern run instead of each fault's own")
    args = ap.parse_args()
    if args.list:
        for f in FAULTS:
            print("%-30s %s" % (f[0], f[1]))
        return 0
    chosen = [f for f in FAULTS if not args.names or f[0] in args.names]
    unknown = set(args.names) - {f[0] for f in FAULTS}
    if unknown:
        sys.exit("unknown faults: " + " ".join(sorted(unknown)))
    missed = 0
    for fault in chosen:
        outcome = try_fault(fault, args.preset, args.tests)
        missed += outcome != "caught" and not outcome.startswith("caught")
        print("%-30s %-26s %s" % (fault[0], fault[1], outcome), flush=True)
    build(args.preset)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
