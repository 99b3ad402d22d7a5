// The page's one-call-per-row work through quillmarden-headless: on a connection to the peer in subscription mode,
// `save_node` for --rows nodes, then `start_monitoring` for each, then `stop_monitoring` for each, every call
// awaited before the next. Prints per program and command the median and 95th percentile wall time of one call and
// the wall time of all rows, medians over --rounds rounds; each round runs every program given in turn, each in a
// fresh process and data folder.
//   node bench/monitoring/row_commands.mjs --endpoint URL [--rows 1000] [--rounds 3] HEADLESS [HEADLESS...]
// Prints one JSON line.
import { parseOptions } from "../common/arguments.mjs";
import { median } from "../common/figures.mjs";
import { connectArguments, startHeadless } from "../headless_process.mjs";
import { itemNode } from "./items.mjs";

const programs = [];
const rest = [];
for (const argument of process.argv.slice(2)) (argument.startsWith("/") ? programs : rest).push(argument);
const options = parseOptions(rest, { endpoint: "", rows: 1000, rounds: 3 });
const COMMANDS = ["save_node", "start_monitoring", "stop_monitoring"];

async function oneRound(headless) {
  const { answer, finish, cleanUp } = startHeadless(headless, "qm-row-commands-");
  try {
    const connId = (await answer("connect", connectArguments("Bench rows", options.endpoint))).id;
    const timed = {};
    const time = async (command, args) => {
      const start = process.hrtime.bigint();
      const reply = await answer(command, args);
      (timed[command] ??= []).push(Number(process.hrtime.bigint() - start) / 1e6);
      return reply;
    };
    const ids = [];
    for (let index = 0; index < options.rows; index += 1) {
      ids.push((await time("save_node", {
        connId, monitorId: "", nodeId: itemNode(index), browseName: "", displayName: "", dataType: "Int32",
      })).id);
    }
    for (const id of ids) await time("start_monitoring", { id });
    for (const id of ids) await time("stop_monitoring", { id });
    await answer("disconnect", { connId });
    await finish();
    return timed;
  } finally {
    cleanUp();
  }
}

const rounds = new Map(programs.map((program) => [program, []]));
for (let round = 0; round < options.rounds; round += 1) {
  for (const program of programs) rounds.get(program).push(await oneRound(program));
}
const result = { rows: options.rows, rounds: options.rounds, programs: [] };
for (const [program, all] of rounds) {
  const figures = { program };
  for (const command of COMMANDS) {
    const p95 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.95)];
    figures[command] = {
      medianCallMs: Number(median(all.map((timed) => median(timed[command]))).toFixed(3)),
      p95CallMs: Number(median(all.map((timed) => p95(timed[command]))).toFixed(3)),
      allRowsMs: Number(median(all.map((timed) => timed[command].reduce((a, b) => a + b, 0))).toFixed(1)),
    };
  }
  result.programs.push(figures);
}
console.log(JSON.stringify(result));
