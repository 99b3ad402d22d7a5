// CPU time and resident memory of running processes, read from /proc.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { basename } from "node:path";
import { descendantsOf } from "../../tests/gui/processes.mjs";

const TICKS_PER_SECOND = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

// utime + stime of a /proc stat file, in seconds. The fields after the command name (which may hold blanks and
// parentheses) start at its last ")": state is field 3, utime 14 and stime 15.
function cpuSecondsOf(statPath) {
  const stat = readFileSync(statPath, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[14 - 3]) + Number(fields[15 - 3])) / TICKS_PER_SECOND;
}

// All threads of the process.
export const processCpuSeconds = (pid) => cpuSecondsOf(`/proc/${pid}/stat`);

// The thread whose id is the process id: the one that runs main(), which for the program and the web process is
// the GTK main loop.
export const mainThreadCpuSeconds = (pid) => cpuSecondsOf(`/proc/${pid}/task/${pid}/stat`);

export function residentKiB(pid) {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmRSS:"));
  return Number(line?.split(/\s+/)[1] ?? 0);
}

// Proportional set size: shared pages split among the processes that map them.
export function proportionalKiB(pid) {
  const line = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").split("\n").find((l) => l.startsWith("Pss:"));
  return Number(line?.split(/\s+/)[1] ?? 0);
}

// The processes below `pid` whose program file has the name `name` (argv[0]'s last part).
export function descendantsNamed(pid, name) {
  return descendantsOf(pid).filter((child) => {
    try {
      return basename(readFileSync(`/proc/${child}/cmdline`, "utf8").split("\0")[0]) === name;
    } catch {
      return false; // ended meanwhile
    }
  });
}
