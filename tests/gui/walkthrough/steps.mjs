// Runs a walk-through's steps in order and reports each as "ok - <step>" or "not ok - <step>: <why>". A step
// builds on the ones before it, so after a failure the steps left are reported as not run. `onFailure()` may
// keep what shows at the failure (it must not throw).
export async function runSteps(steps, onFailure = async () => {}) {
  let failed = null;
  for (const [name, body] of steps) {
    if (failed !== null) {
      console.log(`not ok - ${name}: not run, "${failed}" failed`);
      continue;
    }
    const started = Date.now();
    try {
      const note = await body();
      const seconds = ((Date.now() - started) / 1000).toFixed(1);
      console.log(`ok - ${name}${note ? ` (${note})` : ""} [${seconds} s]`);
    } catch (error) {
      failed = name;
      console.log(`not ok - ${name}: ${error.message}`);
      if (error.stack) console.log(error.stack.split("\n").slice(1, 4).join("\n"));
      await onFailure();
    }
  }
  return failed === null;
}
